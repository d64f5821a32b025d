// Any bytes as a PO file (hostile ones: huge lines, broken escapes, a NUL, a charset that does not
// exist). The reader never crashes; a PO it accepts is written as gettext formats it, and what is
// written reads back to the same text. Its translations are put into a small archive of each
// kind, in memory only, which must never crash and must give an archive that reads back.
#include "archive/coalescedfile.h"
#include "archive/format/sectionedformat.h"
#include "archive/po/pofile.h"
#include "archive/translation/translator.h"

#include <cstdlib>

namespace {

QByteArray flatArchive()
{
    auto entry = [](const QByteArray &name, const QByteArray &content) {
        QByteArray bytes;
        for (const QByteArray &part : {name, content}) {
            const quint32 length = quint32(part.size() + 1);
            bytes += char(length >> 24) + QByteArray(1, char(length >> 16)) + char(length >> 8) + char(length);
            bytes += part + '\0';
        }
        return bytes;
    };
    return QByteArray("\0\0\0\x06", 4) + entry("..\\..\\Game\\Config\\A.ini", "[S]\r\nK=1\r\n")
         + entry("..\\..\\Game\\Localization\\INT\\B.int", "[S]\r\nK=\"a\"\r\nK=b\r\n\r\n[S]\r\nL=M\xF6\r\n")
         + entry("..\\..\\Game\\Localization\\INT\\C.int", QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xE9\0", 16));
}

QByteArray sectionedArchive()
{
    SectionedFile file{{QStringLiteral("..\\..\\Game\\Localization\\INT\\B.int"), StringKind::Wide}, {}};
    file.sections.append({{QStringLiteral("S"), StringKind::Wide},
                          {{{QStringLiteral("K"), StringKind::Wide}, {QStringLiteral("a\nb"), StringKind::Wide}},
                           {{QStringLiteral("K"), StringKind::Narrow}, {QStringLiteral("c"), StringKind::Narrow}}}});
    QByteArray bytes;
    QByteArray fileBytes;
    if (SectionedFormat::countField(1, ByteOrder::LittleEndian, &bytes)
        || SectionedFormat::writeFile(file, ByteOrder::LittleEndian, &fileBytes)) {
        std::abort();
    }
    return bytes + fileBytes;
}

void translate(const QByteArray &archiveBytes, const PoCatalog &catalog, const QString &target)
{
    CoalescedFile archive;
    if (!archive.loadFromData(archiveBytes))
        std::abort();
    Translator translator(&archive);
    if (!translator.prepare(QStringLiteral("INT"), target))
        std::abort();
    QList<Translator::Note> notes;
    translator.apply(catalog, &notes);
    translator.commit();
    QByteArray written;
    CoalescedFile again;
    if (!archive.writeToMemory(&written) || !again.loadFromData(written) || again.entryCount() != archive.entryCount())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    PoCatalog catalog;
    if (const Failure failure = PoFile::read(bytes, &catalog)) {
        if (failure.line() < 1 || failure.cause().isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray written = PoFile::write(catalog);
    PoCatalog reread;
    if (PoFile::read(written, &reread) || PoFile::write(reread) != written)
        std::abort();
    for (const QString &target : {QStringLiteral("INT"), QStringLiteral("JPN")}) {
        translate(flatArchive(), catalog, target);
        translate(sectionedArchive(), catalog, target);
    }
    return 0;
}
