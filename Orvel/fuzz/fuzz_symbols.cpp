// Symbol pictures come from a fetched icon set: preparing any text as an icon, for every kind of
// fill, and drawing the result must not crash.
#include <ui/Symbols.h>

#include <SvgArtwork.h>

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_symbols";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
    const QByteArray icon(reinterpret_cast<const char*>(data), qsizetype(size));
    for (auto fill : {ui::Symbols::Fill::outline, ui::Symbols::Fill::all, ui::Symbols::Fill::largest,
                      ui::Symbols::Fill::largestCutOut}) {
        const ui::Symbols::Prepared prepared = ui::Symbols::prepare(icon, fill);
        for (const QByteArray& part : {prepared.drawn, prepared.cut}) {
            const design::SvgArtwork artwork = design::SvgArtwork::fromData(part);
            artwork.image(QSizeF(16, 16), 1.0, Qt::black);
        }
    }
    return 0;
}
