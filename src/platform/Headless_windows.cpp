#include "platform/Headless.h"

namespace tw {

void paintWithoutDisplay()
{
    // The offscreen platform has no font database on Windows: its PDFs would carry no text.
}

} // namespace tw
