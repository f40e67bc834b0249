#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace tw {

// Lines the main window keeps in red while something the counter needs is out of order: the
// receipt printer ("打印机状态"), the database server ("服务器状态"). An empty text clears the line.
class StatusLines : public QObject
{
    Q_OBJECT
public:
    static StatusLines& instance();
    static QString printerLine() { return QStringLiteral("打印机状态"); }
    static QString serverLine() { return QStringLiteral("服务器状态"); }

    void set(const QString& name, const QString& text);
    QString text(const QString& name) const;

Q_SIGNALS:
    void changed(const QString& name, const QString& text);

private:
    QHash<QString, QString> m_lines;
};

} // namespace tw
