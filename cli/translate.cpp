#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/edit/archivetext.h"
#include "archive/edit/entrytext.h"
#include "archive/folderarchive.h"
#include "archive/io/windowspath.h"
#include "archive/po/pofile.h"
#include "archive/samefile.h"
#include "archive/translation/localization.h"
#include "archive/translation/translator.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

// po writes a language's strings as a PO file for translators; translate puts translations back.

namespace {

const OptionSpec languageOption = {nullptr, "--language", true};
const OptionSpec translationOption = {nullptr, "--translation", true};
const OptionSpec pseudoOption = {nullptr, "--pseudo", false};

// An archive po only reads is looked at where the system maps it; a folder is read as pack reads
// it, and the PO (output) is never written over one of its files.
bool loadForReading(CoalescedFile &archive, const QString &path, const QString &output)
{
    if (!FolderArchive::isFolder(path))
        return loadArchiveFile(archive, path, LoadMessages::NamingTheFile);
    return loadArchive(archive, path, LoadMessages::NamingTheFile) && outputIsNoEntryFile(output, path, archive);
}

// The language of archive that given names, or, when none is given, INT when the archive holds
// it, else its only language; false after printing why there is none.
bool chooseLanguage(const CoalescedFile &archive, const QString &path, const QString &given, QString *language)
{
    const QStringList languages = Localization::languages(archive);
    if (!given.isEmpty()) {
        *language = given.toUpper();
        if (languages.contains(*language))
            return true;
        printError(QStringLiteral("No %1 strings: %2").arg(*language, path));
        return false;
    }
    if (languages.isEmpty()) {
        printError(QStringLiteral("No localization entries: %1").arg(path));
        return false;
    }
    if (languages.contains(QLatin1String("INT")) || languages.size() == 1) {
        *language = languages.contains(QLatin1String("INT")) ? QStringLiteral("INT") : languages.first();
        return true;
    }
    printError(QStringLiteral("Several languages: %1 (give --language)").arg(languages.join(QLatin1String(", "))));
    return false;
}

// The values of language in archive, entry by entry, in archive order; false after printing why
// a text cannot be read.
bool collectValues(CoalescedFile &archive, const QString &language,
                   const std::function<void(const QString &entry, const Localization::Value &value)> &take)
{
    for (int i = 0; i < archive.entryCount(); ++i) {
        const QString name = archive.entryAt(i)->name;
        if (!Localization::isOfLanguage(name, language))
            continue;
        const QString contextName = Localization::contextName(name, language);
        // A sectioned file's strings are its values: no text need be made of them.
        SectionedFile file;
        EntryText text;
        const bool sectioned = archive.layoutType() == Layout::Sectioned;
        if (sectioned ? !archive.sectionedFile(i, &file) : bool(ArchiveText::ofEntry(archive, i, &text))) {
            printError(archive.errorString());
            return false;
        }
        for (const Localization::Value &value : sectioned ? Localization::values(file, contextName)
                                                          : Localization::values(text, contextName))
            take(name, value);
    }
    return true;
}

// The translations that --translation gives: the values of another archive's language by
// context, or of another language of the archive itself when it names no file but a language.
struct TranslationSource
{
    QString language;
    QHash<QString, QString> texts;
};

bool readTranslation(CoalescedFile &archive, const QString &path, const QString &source, const QString &given,
                     const QString &output, TranslationSource *translation)
{
    CoalescedFile other;
    CoalescedFile *from = &archive;
    const QString found = WindowsPath::findIgnoringCase(given);
    if (given.size() == 3 && (found.isEmpty() || !QFileInfo::exists(found))) {
        translation->language = given.toUpper();
        if (!Localization::languages(archive).contains(translation->language)) {
            printError(QStringLiteral("No %1 strings: %2").arg(translation->language, path));
            return false;
        }
    } else {
        if (!loadForReading(other, given, output))
            return false;
        from = &other;
        QStringList languages = Localization::languages(other);
        if (languages.size() > 1)
            languages.removeAll(source);
        if (languages.isEmpty()) {
            printError(QStringLiteral("No localization entries: %1").arg(given));
            return false;
        }
        if (languages.size() > 1) {
            printError(QStringLiteral("Several languages: %1 (give --language): %2").arg(languages.join(QLatin1String(", ")), given));
            return false;
        }
        translation->language = languages.first();
    }
    return collectValues(*from, translation->language, [translation](const QString &, const Localization::Value &value) {
        const QString key = Localization::contextKey(value.context);
        if (!translation->texts.contains(key))
            translation->texts.insert(key, value.text);
    });
}

// The name of the archive or folder at path, also when it is typed as "folder/" or ".".
QString projectName(const QString &path)
{
    return WindowsPath::fileName(QDir::cleanPath(QFileInfo(WindowsPath::toSlashes(path)).absoluteFilePath()));
}

QList<QPair<QString, QString>> poHeader(const QString &path, const QString &source, const QString &language)
{
    return {{QStringLiteral("Project-Id-Version"), projectName(path)},
            {QStringLiteral("Language"), language.isEmpty() ? QString() : Localization::poLanguage(language)},
            {QStringLiteral("MIME-Version"), QStringLiteral("1.0")},
            {QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=UTF-8")},
            {QStringLiteral("Content-Transfer-Encoding"), QStringLiteral("8bit")},
            {QStringLiteral("X-Source-Language"), source}};
}

// The messages of archive's source language, each context once, translated from translation.
bool buildCatalog(CoalescedFile &archive, const QString &source, const TranslationSource &translation, PoCatalog *catalog)
{
    QSet<QString> seen;
    return collectValues(archive, source, [&](const QString &entry, const Localization::Value &value) {
        const QString key = Localization::contextKey(value.context);
        // Two entries whose names differ only in their language folders would give one context twice.
        if (seen.contains(key))
            return;
        seen.insert(key);
        PoMessage message;
        message.context = value.context;
        message.id = value.text;
        message.translation = translation.texts.value(key);
        message.reference = entry + u':' + QString::number(value.line + 1);
        catalog->messages.append(std::move(message));
    });
}

bool writePo(const PoCatalog &catalog, const QString &output)
{
    const Failure failure = CommandFiles::writeOutput(output, PoFile::write(catalog));
    if (failure)
        printError(CommandFiles::message(failure));
    return !failure;
}

} // namespace

int runPo(const QStringList &args)
{
    CommandOptions options;
    if (!parseCommandArguments(QStringLiteral("po"), args, {outputOption, languageOption, translationOption}, 1, 1, &options))
        return 1;
    const QString &path = options.operands().first();
    const QString output = options.value("-o");
    // A folder's order file and markers are inputs too, as for diff.
    QStringList inputs = inputFiles(path);
    if (options.isSet("--translation"))
        inputs.append(inputFiles(options.value("--translation")));
    if (!output.isEmpty() && output != QLatin1String("-") && !outputIsNoInput(output, inputs))
        return 1;
    CoalescedFile archive;
    QString source;
    if (!loadForReading(archive, path, output) || !chooseLanguage(archive, path, options.value("--language"), &source))
        return 1;
    TranslationSource translation;
    if (options.isSet("--translation") && !readTranslation(archive, path, source, options.value("--translation"), output, &translation))
        return 1;
    PoCatalog catalog;
    catalog.header = poHeader(path, source, translation.language);
    if (!buildCatalog(archive, source, translation, &catalog))
        return 1;
    return writePo(catalog, output) ? 0 : 1;
}

namespace {

// What translate is asked to do.
struct TranslateRequest
{
    QString path;
    QStringList poPaths;
    QString language;
    bool pseudo = false;
    bool dryRun = false;
    EditOutput output;
};

// False after printing why the arguments ask for nothing translate can do.
bool readTranslateRequest(const QStringList &args, TranslateRequest *request)
{
    CommandOptions options;
    const QList<OptionSpec> translateOptions{outputOption, backupOption, dryRunOption, languageOption, pseudoOption};
    if (!parseCommandArguments(QStringLiteral("translate"), args, translateOptions, 1, -1, &options))
        return false;
    request->path = options.operands().first();
    request->poPaths = options.operands().mid(1);
    request->pseudo = options.isSet("--pseudo");
    request->language = options.value("--language");
    request->dryRun = options.isSet("--dry-run");
    // A pseudo-translation takes no PO; a translation at least one.
    if (request->pseudo && !request->poPaths.isEmpty()) {
        printUsageError(QStringLiteral("translate"), QStringLiteral("--pseudo takes no PO: %1").arg(request->poPaths.first()));
        return false;
    }
    if (!request->pseudo && request->poPaths.isEmpty()) {
        printUsageError(QStringLiteral("translate"));
        return false;
    }
    // A folder is changed where it is, file by file.
    if (options.isSet("-o") && FolderArchive::isFolder(request->path)) {
        printUsageError(QStringLiteral("translate"), folderWithOutputMessage(request->path));
        return false;
    }
    request->output = editOutput(request->path, options);
    return request->output.standardOutput || outputIsNoInput(request->output.path, request->poPaths);
}

bool readPo(const QString &path, PoCatalog *catalog)
{
    QByteArray bytes;
    if (const Failure failure = CommandFiles::read(path, &bytes)) {
        printError(CommandFiles::message(failure));
        return false;
    }
    if (const Failure failure = PoFile::read(bytes, catalog)) {
        printError(ParseFailure::message(failure.withPath(path)));
        return false;
    }
    return true;
}

// "16285 translated messages, 10 untranslated messages.", as msgfmt --statistics counts them: the
// translated count always, the others when they are not zero.
QString statistics(const PoCatalog &catalog)
{
    int translated = 0;
    int fuzzy = 0;
    int untranslated = 0;
    for (const PoMessage &message : catalog.messages) {
        if (message.translation.isEmpty())
            ++untranslated;
        else if (message.fuzzy)
            ++fuzzy;
        else
            ++translated;
    }
    const auto count = [](int number, const char *one, const char *many) {
        return QString::number(number) + u' ' + QLatin1String(number == 1 ? one : many);
    };
    QStringList parts;
    parts.append(count(translated, "translated message", "translated messages"));
    if (fuzzy > 0)
        parts.append(count(fuzzy, "fuzzy translation", "fuzzy translations"));
    if (untranslated > 0)
        parts.append(count(untranslated, "untranslated message", "untranslated messages"));
    return parts.join(QLatin1String(", ")) + u'.';
}

void printNotes(const QString &poPath, const QList<Translator::Note> &notes)
{
    for (const Translator::Note &note : notes) {
        const QString where = QStringLiteral("%1, line %2").arg(poPath, QString::number(note.line));
        switch (note.kind) {
        case Translator::Note::SourceChanged:
            printWarning(QStringLiteral("%1: the source text changed: %2").arg(where, note.subject));
            break;
        case Translator::Note::NoSuchString:
            printWarning(QStringLiteral("%1: no such string: %2").arg(where, note.subject));
            break;
        case Translator::Note::NowUtf16:
            printWarning(QStringLiteral("%1 is now UTF-16 (%2)").arg(note.subject, where));
            break;
        case Translator::Note::CannotStore:
            printWarning(QStringLiteral("%1: cannot be stored: %2: %3").arg(where, note.subject, note.reason));
            break;
        }
    }
}

// The pseudo-translation of the source language's strings, as a PO would give it.
bool pseudoCatalog(CoalescedFile &archive, const QString &source, PoCatalog *catalog)
{
    return collectValues(archive, source, [catalog](const QString &, const Localization::Value &value) {
        catalog->messages.append(PoMessage{value.context, value.text, Localization::pseudoTranslation(value.text), QString(), false, 0});
    });
}

} // namespace

namespace {

// The target and source languages: --language, or the first PO's header; false after printing
// that neither names a target.
bool translationLanguages(const TranslateRequest &request, const QList<PoCatalog> &catalogs, QString *source, QString *target)
{
    const PoCatalog *first = catalogs.isEmpty() ? nullptr : &catalogs.first();
    *source = first ? first->headerField(QStringLiteral("X-Source-Language")).toUpper() : QString();
    *target = request.language.toUpper();
    if (target->isEmpty() && first)
        *target = Localization::codeOfPoLanguage(first->headerField(QStringLiteral("Language")));
    if (target->isEmpty() && request.pseudo)
        *target = QStringLiteral("XXX");
    if (target->isEmpty()) {
        printError(QStringLiteral("No target language (give --language)"));
        return false;
    }
    return true;
}

// Writes what the translations made and says so; false after printing why it could not.
bool saveTranslated(CoalescedFile &archive, Translator &translator, FolderArchive *folder, const TranslateRequest &request,
                    const QString &target)
{
    const int values = translator.changedValues();
    const int entries = translator.changedEntries();
    // Rewriting an archive that stays as it was would only give it a new file and time.
    const bool unchanged = values == 0 && !translator.addsLanguage() && request.output.inPlace;
    if (!request.dryRun) {
        translator.commit();
        if (!unchanged && !saveEdited(archive, request.output, folder))
            return false;
    }
    // Counts of one are singular, as apply's are.
    const QString valueCount = counted(values, "value", "values");
    const QString entryCount = counted(entries, "entry", "entries");
    QTextStream &status = statusStream(request.output);
    status << (request.dryRun ? QStringLiteral("Would translate %1 in %2 into %3: %4") : QStringLiteral("Translated %1 in %2 into %3: %4"))
                  .arg(valueCount, entryCount, target, request.output.path)
           << '\n';
    status.flush();
    return true;
}

} // namespace

int runTranslate(const QStringList &args)
{
    TranslateRequest request;
    if (!readTranslateRequest(args, &request))
        return 1;
    QList<PoCatalog> catalogs(request.poPaths.size());
    for (qsizetype i = 0; i < request.poPaths.size(); ++i) {
        if (!readPo(request.poPaths.at(i), &catalogs[i]))
            return 1;
    }
    QString source, target;
    if (!translationLanguages(request, catalogs, &source, &target))
        return 1;
    // A dry run writes nothing, so it takes no lock: the archive it reads is replaced whole or
    // not at all.
    ArchiveLock lock;
    CoalescedFile archive;
    FolderArchive folder;
    if (!openForEdit(request.path, request.output.inPlace && !request.dryRun, lock, archive, folder))
        return 1;
    if (source.isEmpty() && !request.pseudo)
        source = QStringLiteral("INT");
    if (source.isEmpty() && !chooseLanguage(archive, request.path, QString(), &source))
        return 1;
    if (request.pseudo) {
        catalogs.append(PoCatalog());
        if (!pseudoCatalog(archive, source, &catalogs.first()))
            return 1;
    }
    Translator translator(&archive);
    if (!translator.prepare(source, target)) {
        printError(namingFile(translator.errorString(), request.path));
        return 1;
    }
    QTextStream &status = statusStream(request.output);
    for (qsizetype i = 0; i < catalogs.size(); ++i) {
        QList<Translator::Note> notes;
        translator.apply(catalogs.at(i), &notes);
        const QString name = request.pseudo ? QStringLiteral("--pseudo") : request.poPaths.at(i);
        printNotes(name, notes);
        if (!request.pseudo) {
            status << name << ": " << statistics(catalogs.at(i)) << '\n';
            status.flush();
        }
    }
    return saveTranslated(archive, translator, &folder, request, target) ? 0 : 1;
}
