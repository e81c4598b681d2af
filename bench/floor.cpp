// The least a Qt Widgets program of Fretla's shape can cost: the same menu
// bar (captions, items, the exclusive tuning group) over an empty client
// area of the same size, and nothing else.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    auto *client = new QWidget(&window);
    constexpr int kClientWidth = 565;
    constexpr int kClientHeight = 160;
    client->setFixedSize(kClientWidth, kClientHeight);
    window.setCentralWidget(client);

    QMenu *file = window.menuBar()->addMenu(QStringLiteral("ファイル"));
    file->addAction(QStringLiteral("クリア"));
    file->addAction(QStringLiteral("終了"));
    QMenu *tune = window.menuBar()->addMenu(QStringLiteral("チューニング"));
    auto *tunings = new QActionGroup(&window);
    for (const QString &caption :
         {QStringLiteral("ノーマル"), QStringLiteral("オープンＡ"), QStringLiteral("オープンＧ")}) {
        QAction *action = tunings->addAction(caption);
        action->setCheckable(true);
    }
    tunings->actions().constFirst()->setChecked(true);
    tune->addActions(tunings->actions());
    QMenu *note = window.menuBar()->addMenu(QStringLiteral("ノート"));
    for (const char *letter : {"C", "D", "E", "F", "G", "A", "B"})
        note->addAction(QString::fromLatin1(letter));

    window.setWindowTitle(QStringLiteral("Fretla(ノーマル)"));
    window.show();
    return QApplication::exec();
}
