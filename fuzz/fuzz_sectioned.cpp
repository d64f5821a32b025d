// Any bytes into the sectioned reader, in both integer orders. Whatever it accepts must come
// back byte for byte through what unpack and pack do: every file rendered to its text, the
// marker written and read, the texts parsed, the kinds applied and the archive written. The raw
// bytes also go to the text parser and the marker parser, which must never crash,
// and text that parses must parse the same after rendering.
#include "archive/format/initext.h"
#include "archive/folder/layoutmarker.h"
#include "archive/format/sectionedformat.h"

#include <cstdlib>

static void roundTrip(const QByteArray &bytes, ByteOrder order)
{
    // A whole archive: every file its count promises, up to the end.
    SectionedFormat::Reading reading;
    if (!SectionedFormat::read(bytes, order, &reading) || reading.files.size() != reading.fileCount || reading.end != bytes.size())
        return;
    const QList<SectionedFile> files = reading.files;
    ArchiveLayout marker;
    marker.byteOrder = order;
    marker.kinds = SectionedFormat::collectKinds(files);
    ArchiveLayout reread;
    QString error;
    if (LayoutMarker::parse(LayoutMarker::render(marker), &reread) || reread.byteOrder != order)
        std::abort();

    QList<SectionedFile> packed;
    for (const SectionedFile &file : files) {
        SectionedFile fromText;
        fromText.name.text = file.name.text;
        fromText.name.kind = file.name.text.isEmpty() ? StringKind::Empty : StringKind::Wide;
        if (IniText::parse(IniText::render(file), &fromText.sections))
            std::abort();
        packed.append(std::move(fromText));
    }
    SectionedFormat::applyKinds(reread.kinds, &packed);
    // As the archive's writer puts them together: the count, then each file.
    QByteArray written;
    if (SectionedFormat::countField(packed.size(), order, &written))
        std::abort();
    for (const SectionedFile &file : std::as_const(packed)) {
        QByteArray fileBytes;
        if (SectionedFormat::writeFile(file, order, &fileBytes))
            std::abort();
        written += fileBytes;
    }
    if (written != bytes)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip(bytes, ByteOrder::BigEndian);
    roundTrip(bytes, ByteOrder::LittleEndian);

    // Text that parses renders to a text that parses to the same sections.
    SectionedFile file;
    const Failure textFailure = IniText::parse(bytes, &file.sections);
    if (!textFailure) {
        QList<SectionedSection> again;
        if (IniText::parse(IniText::render(file), &again) || again.size() != file.sections.size())
            std::abort();
        for (qsizetype s = 0; s < again.size(); ++s) {
            const SectionedSection &a = again[s];
            const SectionedSection &b = file.sections[s];
            if (a.name.text != b.name.text || a.pairs.size() != b.pairs.size())
                std::abort();
            for (qsizetype p = 0; p < a.pairs.size(); ++p) {
                if (a.pairs[p].key.text != b.pairs[p].key.text || a.pairs[p].value.text != b.pairs[p].value.text)
                    std::abort();
            }
        }
    } else if (textFailure.line() < 1 || textFailure.cause().isEmpty()) {
        std::abort();
    }
    ArchiveLayout marker;
    if (const Failure failure = LayoutMarker::parse(bytes, &marker); failure && LayoutMarker::errorText(failure).isEmpty())
        std::abort();
    return 0;
}
