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
    if (m_kind == Kind::Missing)
        return QStringLiteral("数据文件丢失：") + m_fileName;
    if (m_kind == Kind::BadFile)
        return QStringLiteral("数据文件损坏：") + m_fileName;
    return QStringLiteral("数据保存失败：") + m_reason;
}

} // namespace tw
