// Renders the program's scalable icon into the square PNG sizes of the hicolor icon theme.
// usage: qv_render_icon <icon.svg> <output folder> <size>...
// Writes <output folder>/<size>x<size>/apps/quorvel.png for every size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

// Returns 2 for bad arguments and 1 when reading or writing fails. Sizes are handled in turn, so
// files written before a bad size remain.
int main(int argc, char* argv[])
{
    // Has to come before the application object, which picks its platform plugin on construction;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    // The program name counts as an argument, so four means icon, folder and at least one size.
    if (args.size() < 4) {
        err << "usage: qv_render_icon <icon.svg> <output folder> <size>...\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "qv_render_icon: cannot read " << args.at(1) << '\n';
        return 1;
    }
    for (const QString& sizeText : args.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0) {
            err << "qv_render_icon: not a size: " << sizeText << '\n';
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, which would show wherever the icon paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Both %2 markers take the size: 48 gives "48x48/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/quorvel.png"))) {
            err << "qv_render_icon: cannot write into " << folder << '\n';
            return 1;
        }
    }
    return 0;
}
