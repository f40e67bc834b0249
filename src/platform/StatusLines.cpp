/*
 * A single shared instance keeps each named line's text; set changes it and tells listeners
 * through changed.
 */
#include "platform/StatusLines.h"

namespace tw {

StatusLines& StatusLines::instance()
{
    static StatusLines lines;
    return lines;
}

void StatusLines::set(const QString& name, const QString& text)
{
    // A missing line reads as empty, so clearing a line that is not there signals nothing.
    if (m_lines.value(name) == text)
        return;
    if (text.isEmpty())
        m_lines.remove(name);
    else
        m_lines.insert(name, text);
    Q_EMIT changed(name, text);
}

QString StatusLines::text(const QString& name) const
{
    return m_lines.value(name);
}

} // namespace tw
