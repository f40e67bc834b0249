/*
 * Builds the store's exception, whose what() joins the file name and the reason with ": ", and
 * picks the Chinese message for the user from the kind and the name.
 */
#include "store/StoreError.h"

namespace tw {

StoreError::StoreError(Kind kind, QString fileName, QString reason)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString()), m_kind(kind),
      m_fileName(std::move(fileName)), m_reason(std::move(reason))
{
}

QString StoreError::userMessage() const
{
    if (m_kind == Kind::Unreachable)
        return QStringLiteral("无法连接数据库服务器…\n请检查服务器和网络，恢复后即可继续操作。");
    if (m_kind == Kind::LoginRefused)
        return QStringLiteral(
            "数据库服务器拒绝了登录…\n请检查连接串中的用户名，以及 ~/.pgpass（或 PGPASSFILE、"
            "服务文件）中的密码。");
    // A non-empty name without the ".bbr" ending is taken as a server table and gets the table
    // wording. An empty name or a ".bbr" file falls to the file wording below.
    if (m_kind == Kind::BadFile && !m_fileName.endsWith(QStringLiteral(".bbr")) && !m_fileName.isEmpty())
        return QStringLiteral("数据库服务器上的数据表 %1 不能使用：%2").arg(m_fileName, m_reason);
    if (m_kind == Kind::Missing && !m_fileName.endsWith(QStringLiteral(".bbr")) && !m_fileName.isEmpty())
        return QStringLiteral("数据库服务器上的数据表丢失：%1").arg(m_fileName);
    if (m_kind == Kind::Missing)
        return QStringLiteral("数据文件丢失：") + m_fileName;
    if (m_kind == Kind::BadFile)
        return QStringLiteral("数据文件损坏：") + m_fileName;
    return QStringLiteral("数据保存失败：") + m_reason;
}

} // namespace tw
