/*
 * Builds the nine read-only member boxes for a member group and places each with its label in the
 * group's grid, three pairs to a row.
 */
#include "desk/MemberBoxes.h"

#include "platform/Boxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <utility>

namespace tw {

MemberBoxes addMemberBoxes(QWidget* group, QGridLayout* grid)
{
    // The boxes are read-only: a member is shown by a lookup, never typed in.
    auto box = [group](const QString& name) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        setReadOnlyBox(edit);
        return edit;
    };
    // The order of the boxes here must follow the order of the MemberBoxes fields, because the
    // struct is filled by aggregate initialisation.
    const MemberBoxes boxes{box(QStringLiteral("姓名")),     box(QStringLiteral("性别")),
                            box(QStringLiteral("证件号码")), box(QStringLiteral("手机")),
                            box(QStringLiteral("卡名称")),   box(QStringLiteral("卡金额")),
                            box(QStringLiteral("押金")),     box(QStringLiteral("可租借天数")),
                            box(QStringLiteral("外借总价"))};
    // Widens the ID number box so the sample ID numbers fit.
    fitBoxToTexts(boxes.idNumber, idNumberSamples());
    const QList<std::pair<QString, QLineEdit*>> labelled = {
        {QStringLiteral("姓  名:"), boxes.name},          {QStringLiteral("性 别:"), boxes.sex},
        {QStringLiteral("证件号码:"), boxes.idNumber},    {QStringLiteral("手机:"), boxes.mobile},
        {QStringLiteral("卡 类 型:"), boxes.cardType},    {QStringLiteral("卡金额:"), boxes.balance},
        {QStringLiteral("押金:"), boxes.deposit},         {QStringLiteral("可租借天数:"), boxes.days},
        {QStringLiteral("外借图书总价:"), boxes.maxTotal}};
    for (int i = 0; i < labelled.size(); ++i) {
        // Each label takes an even column and its box the next column. For example, i = 4 (卡金额)
        // lands on row 2, label in column 2 and box in column 3; i = 8 lands on row 3, columns 4
        // and 5.
        const int row = 1 + i / 3;
        const int column = (i % 3) * 2;
        grid->addWidget(new QLabel(labelled.at(i).first, group), row, column);
        grid->addWidget(labelled.at(i).second, row, column + 1);
    }
    return boxes;
}

} // namespace tw
