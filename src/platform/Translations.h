#pragma once

namespace tw {

// Makes Qt's own texts Chinese: the standard buttons (确定, 是, 否, 取消), the file and folder
// dialogs, the context menus of edit boxes. Also makes Chinese the default locale, so that dates
// and numbers in Qt's dialogs read as a Chinese user expects. Returns false when Qt's Chinese
// translations are not installed; the program then works with Qt's English texts.
bool installChineseTranslations();

} // namespace tw
