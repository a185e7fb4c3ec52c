#pragma once

#include <QAbstractListModel>

class TTargetList;

// The rows of LboxTargetFile: only a row count, like a list box without data
// of its own. The paths stay in the target list; the delegate reads them
// there when it paints a row.
class TTargetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The list shown, or nullptr; the count drops to 0 when it goes.
    void SetList(const TTargetList* list);
    const TTargetList* List() const { return FList; }

    // Sets the row count and repaints every row, as a list box does when
    // given its count: rows are positions, so a selection stays on its row.
    void SetCount(int count);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const TTargetList* FList = nullptr;
    int FCount = 0;
};
