#include "cli/console.h"
#include "cli/dispatch.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    silenceQtMessages();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("inibale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INIBALE_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return dispatch(arguments);
}
