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

    // Sets the row count: rows are positions, so a selection stays on its
    // row. Rows whose entries changed are not told; the view repaints them
    // (a list view lays out every row anew at each such word).
    void SetCount(int count);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const TTargetList* FList = nullptr;
    int FCount = 0;
};
