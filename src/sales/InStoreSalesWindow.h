#pragma once

#include "platform/Window.h"
#include "sales/core/Sale.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tw {

class ListView;
class ScanLine;

// "店内消费": over-the-counter sales of books and other goods, to a looked-up member (from the card,
// at the member's discount, earning points) or to a walk-in customer (full price).
//
// Two ways to sell: ticking a found row sells that one row at once; and every scan that finds one
// item puts it into the basket (购物篮), which is sold whole with one confirmation. Enter in the
// empty goods box, or 结账, sells the basket. A scan that finds nothing beeps and says so in red.
class InStoreSalesWindow : public Window
{
    Q_OBJECT
public:
    explicit InStoreSalesWindow(AppContext& ctx, QWidget* parent = nullptr);

    // The keys of the `sell` records of the last sale made in this window (one for a ticked row,
    // one per line for a basket); empty before the first.
    QList<qint64> lastSaleKeys() const { return m_lastSaleKeys; }

Q_SIGNALS:
    // A sale was recorded: the keys of the `sell` records it appended.
    void saleRecorded(const QList<qint64>& sellKeys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc or closing with goods in the basket asks first.
    void done(int result) override;

private:
    void lookUpMember();
    void lookUpGoods();
    // Shows the member at the current `people` record as the customer of this sale; false when the
    // card is below the alarm and the window closes.
    bool showMember(RecordStore& people);
    // A checkout ends the customer: the member boxes and the last sale's figures are emptied, and
    // the next scan starts a walk-in sale.
    void endCustomer();
    // Lists the goods of this code (barcode or abbreviation by `by`); how many were found, -1 when
    // the store failed.
    int listGoods(int by, const QString& text);
    // One found: into the basket; several: the list takes the focus for the clerk to choose.
    void takeFoundGoods(int by, const QString& text, int found);
    // The stock column of the listed goods of these names, as stored now.
    void showStockOf(const QStringList& names);
    // Asks the oversell question for each shortage; true when every one was answered Yes, and the
    // shortages are then added to `accepted`.
    bool agreeToOversell(const QList<StockShortage>& shortages, QList<StockShortage>* accepted);
    void buyTickedRow();
    // Opens the quantity window and returns the quantity handed back (0 when none was given).
    qint64 askQuantity(qint64 start = 1);

    void addToBasket(int goodsRow);
    void changeBasketQuantity();
    void removeFromBasket();
    void showBasket(int selectLine = -1);
    // The basket line shown in the basket's row, or -1.
    int lineOfBasketRow(int row) const;
    void checkout();

    // The line under the search boxes: a problem in red (with a beep), or what was done.
    void sayProblem(const QString& text);
    void sayDone(const QString& text);
    void clearSaying();
    void backToScan();

    QComboBox* m_memberSearchBy;
    QLineEdit* m_memberSearch;
    QLineEdit* m_name;
    QLineEdit* m_sex;
    QLineEdit* m_idNumber;
    QLineEdit* m_mobile;
    QLineEdit* m_cardBalance;
    QLineEdit* m_discount;
    QComboBox* m_goodsSearchBy;
    QLineEdit* m_goodsSearch;
    QToolButton* m_hint;
    QLabel* m_total;
    QLabel* m_received;
    ListView* m_goods;
    ScanLine* m_saying;
    ListView* m_basket;
    QLabel* m_basketTotal;
    QLabel* m_change;
    QPushButton* m_changeQuantity;
    QPushButton* m_remove;
    QPushButton* m_checkout;
    QList<SaleLine> m_lines; // the basket, in the order scanned
    QList<qint64> m_lastSaleKeys;
    bool m_buying = false;
    bool m_closingAnyway = false; // the window closes by itself (card below the alarm)
};

} // namespace tw
