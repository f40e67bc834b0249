/*
 * A form window that stocks in a new book title or edits the stored one, with its mode fixed from
 * the context when the window is built. The constructor builds the boxes and layout and wires the
 * drop-downs to the leixing and hjwz tables. In edit mode it loads the positioned book record and
 * remembers its number in m_edited. Saving runs the form check, then the number check of
 * NumberBoxes, then stockInBook or saveBookEdit. A new title can then offer labels for its copies
 * through offerBookLabels, and deleting needs the right "删除图书" and a confirmation.
 */
#include "catalogue/BookStockInWindow.h"

#include "catalogue/BasicDataWindow.h"
#include "operators/CheckRight.h"
#include "catalogue/BookLabelPrinting.h"
#include "config/ShopOptions.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Conversions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tw {

namespace {
QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}
QPlainTextEdit* textBox(const QString& name, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setTabChangesFocus(true);
    return edit;
}
} // namespace

BookStockInWindow::BookStockInWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("BookStockInWindow"), QStringLiteral("图书入库"), parent),
      m_name(lineEdit(QStringLiteral("图书名称"), this)), m_code(lineEdit(QStringLiteral("简写代码"), this)),
      m_barcode(lineEdit(QStringLiteral("条形码"), this)), m_type(new ComboBox(QStringLiteral("类型"), this)),
      m_typeLink(linkLabel(QStringLiteral("超级链接框1"), QStringLiteral("修改"), this)),
      m_stock(lineEdit(QStringLiteral("库存数量"), this)),
      m_dailyRent(lineEdit(QStringLiteral("日租金"), this)),
      m_purchasePrice(lineEdit(QStringLiteral("进货价格"), this)),
      m_salePrice(lineEdit(QStringLiteral("售出价格"), this)),
      m_shelf(new ComboBox(QStringLiteral("货架位置"), this)),
      m_shelfLink(linkLabel(QStringLiteral("超级链接框2"), QStringLiteral("修改"), this)),
      m_remark(textBox(QStringLiteral("备注"), this)), m_borrowers(textBox(QStringLiteral("借书者"), this)),
      m_save(new QPushButton(QStringLiteral("保存"), this)),
      m_delete(new QPushButton(QStringLiteral("删除"), this)), m_editing(ctx.bookStockInMode == modeEdit())
{
    m_save->setObjectName(QStringLiteral("按钮1"));
    m_delete->setObjectName(QStringLiteral("按钮2"));
    // Without auto-default, Enter in a box does not press 保存 or 删除.
    m_save->setAutoDefault(false);
    m_delete->setAutoDefault(false);
    m_borrowers->setPlainText(notLentText());
    m_remark->setFixedHeight(60);
    // An empty stock or price stays legal: it is stored empty and counts as 0.
    m_numbers = NumberBoxes({{m_stock, QStringLiteral("库存数"), TypedRange::WholeAtLeastZero, true},
                             {m_dailyRent, QStringLiteral("日租金"), TypedRange::AtLeastZero, true},
                             {m_purchasePrice, QStringLiteral("进货价格"), TypedRange::AtLeastZero, true},
                             {m_salePrice, QStringLiteral("售出价格"), TypedRange::AtLeastZero, true}});
    m_borrowers->setFixedHeight(60);

    auto* grid = new QGridLayout;
    auto row = [&](int r, int c, const QString& label, QWidget* box, QWidget* extra = nullptr) {
        grid->addWidget(new QLabel(label, this), r, c);
        if (!extra) {
            grid->addWidget(box, r, c + 1);
            return;
        }
        auto* pair = new QHBoxLayout;
        pair->addWidget(box, 1);
        pair->addWidget(extra);
        grid->addLayout(pair, r, c + 1);
    };
    row(0, 0, QStringLiteral("图书名称:"), m_name);
    row(0, 2, QStringLiteral("简 写 代 码:"), m_code);
    row(1, 0, QStringLiteral("条形码:"), m_barcode);
    row(1, 2, QStringLiteral("类 型:"), m_type, m_typeLink);
    row(2, 0, QStringLiteral("库存数:"), m_stock);
    row(2, 2, QStringLiteral("日租金:"), m_dailyRent);
    row(3, 0, QStringLiteral("进货价格:"), m_purchasePrice);
    row(3, 2, QStringLiteral("售出价格:"), m_salePrice);
    row(4, 0, QStringLiteral("货架位置:"), m_shelf, m_shelfLink);
    grid->addWidget(new QLabel(QStringLiteral("备注:"), this), 5, 0, Qt::AlignTop);
    grid->addWidget(m_remark, 5, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("借书人:"), this), 6, 0, Qt::AlignTop);
    grid->addWidget(m_borrowers, 6, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    // A supplier's list goes into stock through its own window.
    auto* importList = new QPushButton(QStringLiteral("导入进货单"), this);
    importList->setObjectName(QStringLiteral("导入进货单"));
    // Importing a list and printing labels belong to stock-in only, so both are hidden when
    // editing.
    importList->setVisible(!m_editing);
    connect(importList, &QPushButton::clicked, this,
            [this] { this->ctx().openWindow(QStringLiteral("SupplierImportWindow"), false, this); });
    buttons->addWidget(importList);
    // Labels for the copies that came in, after the stock-in's message; the shop's choice is kept.
    m_labels = new QCheckBox(QStringLiteral("入库后打印标签"), this);
    m_labels->setObjectName(QStringLiteral("入库后打印标签"));
    m_labels->setVisible(!m_editing);
    // The box starts from the stored setting, and labelsToggled writes each change back.
    m_labels->setChecked(labelsAfterStockIn(ctx.settings()));
    connect(m_labels, &QCheckBox::toggled, this, &BookStockInWindow::labelsToggled);
    buttons->addWidget(m_labels);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_delete);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(560, 330);

    balloonOnPress(m_code, QStringLiteral("例如灌篮高手,可以简写为GLGS 您也可以输入便于您记忆的简写代码"));
    balloonOnPress(
        m_barcode,
        QStringLiteral("您可以在市场上购买扫描枪，扫出图书后面的条形码，便于租书业务时直接使用扫描枪"));
    balloonOnPress(m_dailyRent, QStringLiteral("选择图书类型后，自动读取该图书日租金"));

    // Types are refilled at each drop-down; the shelf table is also closed after its fill, while
    // the type table is not.
    connect(m_type, &ComboBox::aboutToDropDown, this,
            [this] { fillFromTable(m_type, QStringLiteral("leixing")); });
    connect(m_shelf, &ComboBox::aboutToDropDown, this, [this] {
        fillFromTable(m_shelf, QStringLiteral("hjwz"));
        safely(this, [this] { store().closeTable(QStringLiteral("hjwz")); });
    });
    connect(m_type, &QComboBox::activated, this, &BookStockInWindow::typeChosen);
    onLeftPress(m_typeLink, [this] { typeLinkPressed(); });
    onLeftPress(m_shelfLink, [this] { shelfLinkPressed(); });
    connect(m_save, &QPushButton::clicked, this, &BookStockInWindow::save);
    connect(m_delete, &QPushButton::clicked, this, &BookStockInWindow::remove);

    // Edit mode loads the record; a new stock-in has nothing to delete, so its delete button is
    // disabled.
    if (isEditMode()) {
        setWindowTitle(QStringLiteral("修改图书"));
        loadEditedBook();
    } else {
        m_delete->setEnabled(false);
        m_name->setFocus();
    }
}

void BookStockInWindow::loadEditedBook()
{
    // An edit shows the stored type and shelf as plain texts until "修改" unlocks the box.
    for (ComboBox* combo : {m_type, m_shelf}) {
        // Editable and disabled, the combo shows the stored text even when the table no longer
        // lists it.
        combo->setEditable(true);
        combo->setEnabled(false);
    }
    safely(this, [this] {
        RecordStore& book = use(QStringLiteral("book"), false);
        // The record number is taken before any field is read; saveEdit later writes only if the
        // book table still sits on that record.
        m_edited.take(book);
        // Field numbers of the book record: 1 barcode, 2 name, 3 code, 4 stock, 5 type, 6 purchase
        // price, 7 sale price, 8 shelf, 9 remark, 11 daily rent.
        m_name->setText(book.readField(2));
        m_barcode->setText(book.readField(1));
        m_code->setText(book.readField(3));
        m_stock->setText(book.readField(4));
        m_purchasePrice->setText(book.readField(6));
        m_salePrice->setText(book.readField(7));
        m_remark->setPlainText(book.readField(9));
        m_dailyRent->setText(book.readField(11));
        m_type->setEditText(book.readField(5));
        m_shelf->setEditText(book.readField(8));
        // The snapshot comes after every number box is filled, so stored values left unchanged are
        // not range-checked on save.
        m_numbers.markLoaded();

        RecordStore& borrow = use(QStringLiteral("borrow"));
        QStringList renters;
        const QString title = m_name->text();
        // Borrow records are matched on field 1 against the title, not the barcode. skip steps
        // past each match so findNext moves on to the next one, and field 7 of each match is the
        // renter listed.
        while (borrow.findNext(1, title)) {
            renters << borrow.readField(7);
            borrow.skip();
        }
        m_borrowers->setPlainText(borrowerListText(renters));
    });
}

void BookStockInWindow::fillFromTable(ComboBox* combo, const QString& alias)
{
    // The list is read afresh at every drop-down; the choice shown stays when it is still listed.
    const QString shown = combo->currentText();
    combo->clear();
    safely(this, [&] {
        RecordStore& table = use(alias);
        for (const QStringList& record : readRecords(table, 1))
            combo->addItem(record.value(0));
    });
    if (combo->isEditable())
        combo->setEditText(shown);
    else
        combo->setCurrentIndex(combo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void BookStockInWindow::typeChosen(int index)
{
    const QString type = m_type->itemText(index);
    safely(this, [&] {
        RecordStore& zujin = use(QStringLiteral("zujin"));
        // The first zujin record whose field 1 is the type supplies its field 2 as the daily rent;
        // with no match the rent box keeps what it held.
        if (zujin.findNext(1, type))
            m_dailyRent->setText(zujin.readField(2));
    });
}

void BookStockInWindow::typeLinkPressed()
{
    // Outside edit mode the link opens the basic data window on tab 1 instead of unlocking;
    // shelfLinkPressed does the same with tab 2.
    if (!isEditMode()) {
        auto* lists = new BasicDataWindow(ctx(), this);
        lists->show();
        lists->selectTab(1);
        return;
    }
    unlockCombo(m_type);
}

void BookStockInWindow::shelfLinkPressed()
{
    if (!isEditMode()) {
        auto* lists = new BasicDataWindow(ctx(), this);
        lists->show();
        lists->selectTab(2);
        return;
    }
    unlockCombo(m_shelf);
}

void BookStockInWindow::unlockCombo(ComboBox* combo)
{
    // Already unlocked (enabled and a plain list), so there is nothing to do and a second press
    // keeps the current choice.
    if (combo->isEnabled() && !combo->isEditable())
        return;
    // The stored text stays the choice until another one is picked from the list.
    const QString shown = combo->currentText();
    combo->setEnabled(true);
    // Example: a stored type "X" becomes item 0 and the choice. The next drop-down refills the
    // list through fillFromTable and keeps "X" selected only if the table still lists it. An empty
    // stored text leaves no item and index -1.
    combo->setEditable(false);
    combo->clear();
    if (!shown.isEmpty())
        combo->addItem(shown);
    combo->setCurrentIndex(shown.isEmpty() ? -1 : 0);
}

BookForm BookStockInWindow::form() const
{
    BookForm f;
    f.barcode = m_barcode->text();
    f.name = m_name->text();
    f.code = m_code->text();
    f.stock = m_stock->text();
    // Type and shelf come from currentText, which in a locked edit combo is the stored edit text.
    f.type = m_type->currentText();
    f.purchasePrice = m_purchasePrice->text();
    f.salePrice = m_salePrice->text();
    f.shelf = m_shelf->currentText();
    f.remark = m_remark->toPlainText();
    f.borrowerNote = m_borrowers->toPlainText();
    f.dailyRent = m_dailyRent->text();
    return f;
}

void BookStockInWindow::save()
{
    // Form rules are checked before the numbers, and either refusal leaves the store untouched.
    const QString problem = bookFormProblem(form());
    if (!problem.isEmpty()) {
        MessageBox::error(this, problem);
        return;
    }
    if (!m_numbers.typed(this))
        return;
    if (isEditMode())
        saveEdit();
    else
        saveNew();
}

void BookStockInWindow::saveNew()
{
    const BookForm f = form();
    bool saved = false;
    safely(this, [&] {
        // A false from stockInBook is taken as an existing title, so saved stays false and the
        // form keeps its text.
        if (!stockInBook(store(), f)) {
            MessageBox::error(this, QStringLiteral("对不起,该图书已经存在！"));
            return;
        }
        saved = true;
    });
    if (!saved)
        return;
    MessageBox::information(
        this, QStringLiteral("添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看"));
    // A label for every copy that came in, when the shop wants them.
    const qint64 copies = wholePart(textToNumber(f.stock));
    if (m_labels->isChecked() && !f.barcode.isEmpty() && copies > 0)
        offerBookLabels(this, ctx(), {{f.barcode, int(qMin<qint64>(copies, 10000))}});
    // The number and text boxes are emptied. Type, shelf, the borrower text and the labels choice
    // stay for the next title.
    for (QLineEdit* box : {m_name, m_barcode, m_code, m_stock, m_purchasePrice, m_salePrice, m_dailyRent})
        box->clear();
    m_remark->clear();
    m_name->setFocus();
}

void BookStockInWindow::labelsToggled(bool on)
{
    QString error;
    if (writeLabelsAfterStockIn(ctx().settings(), on, &error))
        return;
    MessageBox::error(this, QStringLiteral("“入库后打印标签”没有保存：") + error);
    // The blocker keeps the revert from calling labelsToggled again and writing the old value.
    const QSignalBlocker quiet(m_labels);
    m_labels->setChecked(!on);
}

void BookStockInWindow::saveEdit()
{
    const BookForm f = form();
    bool saved = false;
    safely(this, [&] {
        RecordStore& book = use(QStringLiteral("book"), false);
        // If the book table is no longer on the loaded record, nothing is written and the window
        // stays open.
        if (!m_edited.stillCurrent(book)) {
            MessageBox::error(this, lostRecordMessage());
            return;
        }
        // The operator name and the current time go along with the edit.
        saveBookEdit(book, f, {ctx().operatorName(), ctx().now()});
        saved = true;
    });
    if (!saved)
        return;
    MessageBox::information(
        this, f.name + QStringLiteral("添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看"));
    close();
}

void BookStockInWindow::remove()
{
    // The right is checked before the question, so a clerk without it is never asked.
    if (!CheckRight(this, ctx(), QStringLiteral("删除图书")))
        return;
    if (!MessageBox::question(this, QStringLiteral("是否真的要删除？")))
        return;
    // The title is read from the name box as it stands at the press, including any edits.
    const QString title = m_name->text();
    bool deleted = false;
    safely(this, [&] { deleted = deleteBook(store(), title, {ctx().operatorName(), ctx().now()}); });
    // A false from deleteBook gives no message and leaves the window open.
    if (!deleted)
        return;
    MessageBox::information(this, title + QStringLiteral("成功删除"));
    close();
}

} // namespace tw
