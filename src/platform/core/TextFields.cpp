/*
 * Gives each TextField kind its length limit and the characters it may hold, checks a text against
 * both, and maps a window's box to a kind. textFieldProblem reports the first character that
 * textFieldAllows rejects, and only then checks the length from textFieldLength. textFieldOfBox
 * looks up the "window/box" key first and then the box name alone, falling back to Other.
 */
#include "platform/core/TextFields.h"

#include <QHash>

namespace tw {

int textFieldLength(TextField kind)
{
    switch (kind) {
    case TextField::Title:
        return 200;
    case TextField::Author:
    case TextField::Publisher:
        return 100;
    case TextField::Barcode:
    case TextField::Password:
        return 64;
    case TextField::Code:
    case TextField::Name:
    case TextField::IdNumber:
    case TextField::ListItem:
        return 50;
    case TextField::Phone:
    case TextField::Number:
        return 30;
    case TextField::Address:
    case TextField::Other:
        return 200;
    case TextField::Path:
        return 1000;
    case TextField::Remark:
        return 2000;
    }
    // Reached only by a value outside the enum; it gets the same limit as Other.
    return 200;
}

bool textFieldMultiLine(TextField kind)
{
    return kind == TextField::Remark;
}

bool textFieldAllows(TextField kind, QChar c)
{
    const char16_t u = c.unicode();
    // CR and LF are accepted only by multi-line kinds, which is only Remark.
    if (u == '\n' || u == '\r')
        return textFieldMultiLine(kind);
    // C0 and C1 controls, DEL, and the line and paragraph separators.
    return !(u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029);
}

QString textFieldProblem(const QString& text, TextField kind)
{
    for (const QChar c : text) {
        // NUL gets its own message before the general control check; the first bad character
        // decides the reply. For example, "a\x07b" gives "含有控制字符（U+0007）", in upper-case hex
        // padded to four digits.
        if (c.unicode() == 0)
            return QStringLiteral("含有空字符（NUL）");
        if (!textFieldAllows(kind, c))
            return QStringLiteral("含有控制字符（U+%1）")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    // Characters, not UTF-16 units: a character outside the first plane is one.
    qsizetype length = text.size();
    // Low surrogates are subtracted only when the UTF-16 size exceeds the limit, since the count
    // can only go down. For Title, 150 BMP characters plus 30 outside the first plane are 210
    // units but 180 characters, which passes.
    if (length > textFieldLength(kind)) {
        for (const QChar c : text)
            length -= c.isLowSurrogate() ? 1 : 0;
    }
    if (length > textFieldLength(kind))
        return QStringLiteral("超过%1个字").arg(textFieldLength(kind));
    return {};
}

TextField textFieldOfBox(const QString& window, const QString& box)
{
    // Window-qualified keys win over the plain names, so a generic box such as "编辑框1" gets a kind
    // only in that window and Other elsewhere.
    static const QHash<QString, TextField> byWindow{
        {QStringLiteral("ReceiptSettingsWindow/编辑框1"), TextField::Title},
        {QStringLiteral("ReceiptSettingsWindow/编辑框2"), TextField::Path},
        {QStringLiteral("ReceiptSettingsWindow/编辑框3"), TextField::Path},
    };
    static const QHash<QString, TextField> byName{
        {QStringLiteral("图书名称"), TextField::Title},
        {QStringLiteral("书名"), TextField::Title},
        {QStringLiteral("商品名称"), TextField::Title},
        {QStringLiteral("作者"), TextField::Author},
        {QStringLiteral("出版社"), TextField::Publisher},
        {QStringLiteral("条形码"), TextField::Barcode},
        {QStringLiteral("盘点条形码"), TextField::Barcode},
        {QStringLiteral("简写代码"), TextField::Code},
        {QStringLiteral("姓名"), TextField::Name},
        {QStringLiteral("手机号码"), TextField::Phone},
        {QStringLiteral("电话"), TextField::Phone},
        {QStringLiteral("证件号码"), TextField::IdNumber},
        {QStringLiteral("地址"), TextField::Address},
        {QStringLiteral("类型"), TextField::ListItem},
        {QStringLiteral("货架位置"), TextField::ListItem},
        {QStringLiteral("卡名称"), TextField::ListItem},
        {QStringLiteral("员工密码"), TextField::Password},
        {QStringLiteral("密码"), TextField::Password},
        {QStringLiteral("备注"), TextField::Remark},
        {QStringLiteral("借书者"), TextField::Remark},
    };
    if (const auto it = byWindow.constFind(window + QLatin1Char('/') + box); it != byWindow.constEnd())
        return *it;
    return byName.value(box, TextField::Other);
}

} // namespace tw
