#pragma once

// The rows of Filelist: a table over one snapshot of the entry list, with a
// tick per row. Cell texts are made when the view asks for them, so 100,000
// rows cost the list itself and one byte each.
#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <vector>

#include "shareapi/ShareEntry.h"
#include "workflow/WindowPort.h"

namespace linkhaul::app {

class EntryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, SizeColumn, DateColumn, AddressColumn, ColumnCount };

    explicit EntryTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows showing entries 0 to count - 1 of entries, all unticked.
    void showEntries(std::shared_ptr<const ShareEntryList> entries, std::int32_t count);
    void clear();
    void setAllTicked(bool ticked);

    [[nodiscard]] RowPick tickedRows() const;
    [[nodiscard]] const std::shared_ptr<const ShareEntryList>& entries() const { return entries_; }

private:
    std::shared_ptr<const ShareEntryList> entries_;
    std::vector<unsigned char> ticked_;  // one per row
};

}  // namespace linkhaul::app
