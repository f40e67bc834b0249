/*
 * Chooses Qt's offscreen platform unless QT_QPA_PLATFORM already names one.
 */
#include "platform/Headless.h"

#include <QByteArray>

namespace tw {

void paintWithoutDisplay()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

} // namespace tw
