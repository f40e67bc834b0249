/*
 * A small form that adds a daily rent for a book type to the zujin table, or edits the zujin
 * record its opener positioned. The mode is taken from the context at construction. Edit mode
 * loads the record, remembers its number and snapshots the rent box, while add mode fills the type
 * list from leixing. save checks the rent, writes through saveRentSettingEdit or appendRecord,
 * then emits saved and closes.
 */
#include "catalogue/NewRentSettingWindow.h"

#include "catalogue/CatalogueCommon.h"
#include "catalogue/core/Catalogue.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

NewRentSettingWindow::NewRentSettingWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("NewRentSettingWindow"), QStringLiteral("新增租金设置"), parent),
      m_type(new ComboBox(QStringLiteral("类型"), this)), m_rent(new QLineEdit(this)),
      m_note(new QLineEdit(this)), m_editing(ctx.rentSettingMode == modeEdit())
{
    m_rent->setObjectName(QStringLiteral("租金"));
    m_note->setObjectName(QStringLiteral("备注"));
    // An empty rent has its own message first.
    m_numbers = NumberBoxes({{m_rent, QStringLiteral("日租金"), TypedRange::AtLeastZero}});

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("图书类型:"), this));
    top->addWidget(m_type, 1);
    auto* member = new QGroupBox(QStringLiteral("会员用户"), this);
    auto* memberLayout = new QHBoxLayout(member);
    memberLayout->addWidget(new QLabel(QStringLiteral("会员每天按"), member));
    memberLayout->addWidget(m_rent);
    memberLayout->addWidget(new QLabel(QStringLiteral("元，计算"), member));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(new QLabel(QStringLiteral("备 注:"), this));
    noteRow->addWidget(m_note, 1);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    saveButton->setObjectName(QStringLiteral("按钮1"));
    cancelButton->setObjectName(QStringLiteral("按钮2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {saveButton, cancelButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(member);
    layout->addLayout(noteRow);
    layout->addLayout(buttons);
    resize(360, 200);

    connect(m_type, &ComboBox::aboutToDropDown, this, [this] {
        // When adding, the list was filled at creation; only an edit fills it here.
        if (isEditMode())
            fillTypes();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(saveButton, &QPushButton::clicked, this, &NewRentSettingWindow::save);
    // Enter in the note box saves, just like the 保存 button.
    connect(m_note, &QLineEdit::returnPressed, this, &NewRentSettingWindow::save);

    if (isEditMode()) {
        // The editable combo shows the stored type as text even when leixing no longer lists it.
        m_type->setEditable(true);
        safely(this, [this] {
            RecordStore& zujin = use(QStringLiteral("zujin"), false);
            // The record number is held so that save writes only while zujin is still on this
            // record.
            m_edited.take(zujin);
            m_type->setEditText(zujin.readField(1));
            m_rent->setText(zujin.readField(2));
            m_note->setText(zujin.readField(3));
            m_numbers.markLoaded();
        });
    } else {
        fillTypes();
    }
}

void NewRentSettingWindow::fillTypes()
{
    m_type->clear();
    safely(this, [this] {
        RecordStore& leixing = use(QStringLiteral("leixing"));
        for (const QStringList& record : readRecords(leixing, 1))
            m_type->addItem(record.value(0));
    });
    // The first type is chosen when any is listed; an empty table leaves no choice.
    m_type->setCurrentIndex(m_type->count() > 0 ? 0 : -1);
}

void NewRentSettingWindow::save()
{
    // An empty rent is refused here with its own message, before the range check of NumberBoxes.
    if (m_rent->text().isEmpty()) {
        MessageBox::error(this, QStringLiteral("租金不能为空！"));
        m_rent->setFocus();
        return;
    }
    if (!m_numbers.typed(this))
        return;
    const QString type = m_type->currentText();
    const QStringList values{type, m_rent->text(), m_note->text()};
    const bool editing = isEditMode();
    bool written = false;
    // written turns true only after a store write. A refusal or a failed call therefore shows no
    // success, emits nothing and keeps the window open.
    safely(this, [&] {
        if (editing) {
            RecordStore& zujin = use(QStringLiteral("zujin"), false);
            if (!m_edited.stillCurrent(zujin)) {
                MessageBox::error(this, lostRecordMessage());
                return;
            }
            saveRentSettingEdit(zujin, values, {ctx().operatorName(), ctx().now()});
        } else {
            RecordStore& zujin = use(QStringLiteral("zujin"));
            // In add mode, a type already in field 1 of zujin is refused. goFirst runs after the
            // search and before the append.
            if (zujin.findNext(1, type)) {
                MessageBox::error(this, QStringLiteral("对不起,已有类型！"));
                return;
            }
            zujin.goFirst();
            zujin.appendRecord(values);
        }
        written = true;
    });
    if (!written)
        return;
    MessageBox::information(this,
                            editing ? QStringLiteral("租金修改成功！") : QStringLiteral("租金增加成功！"));
    // saved is emitted before close, so the opener can refill its list.
    Q_EMIT saved();
    close();
}

} // namespace tw
