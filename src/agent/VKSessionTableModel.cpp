/*
 * Serves the session table to a Qt view by forwarding every row count and cell request to the
 * controller, which holds the cached columns; the model stores no rows itself. A column number is
 * first mapped to its identifier, and that identifier is what the controller is asked about.
 * reloadData must follow each rebuild of the controller's columns, since nothing else tells the
 * view.
 */
#include "VKSessionTableModel.h"

#include "VKVelkorAgentViewController.h"
#include "platform/ui/StringTable.h"

namespace velkor::agent {

VKSessionTableModel::VKSessionTableModel(const VKVelkorAgentViewController& dataSource,
                                         QObject* parent)
    : QAbstractTableModel(parent), dataSource_(dataSource) {}

const QStringList& VKSessionTableModel::columnIdentifiers() {
    // Built once on first call; this order is the view's column order, so column 1 is Status.
    static const QStringList identifiers{QLatin1String(kSessionColumn),
                                         QLatin1String(kStatusColumn), QLatin1String(kTimeColumn),
                                         QLatin1String(kNumberColumn)};
    return identifiers;
}

QString VKSessionTableModel::columnIdentifier(int column) {
    // Outside columns 0 to 3, value() gives an empty string, which the controller answers with no
    // cell.
    return columnIdentifiers().value(column);
}

void VKSessionTableModel::reloadData() {
    beginResetModel();
    // Nothing sits between begin and end because the controller has already replaced its columns;
    // the reset makes the view re-query every row.
    endResetModel();
}

int VKSessionTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a cell's child, and a flat table has none.
    return parent.isValid() ? 0 : dataSource_.numberOfRowsInTableView();
}

int VKSessionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers().size());
}

QVariant VKSessionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::FontRole)) {
        return {};
    }
    const auto cell = dataSource_.viewForTableColumn(columnIdentifier(index.column()), index.row());
    if (!cell) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return cell->stringValue;
    }
    // Only the Status column gives a font of its own; other cells return nothing, so the view uses
    // its default font.
    return cell->font ? QVariant(*cell->font) : QVariant();
}

QVariant VKSessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    const QString identifier = columnIdentifier(section);
    return identifier.isEmpty() ? QVariant() : QVariant(platform::tr(identifier));
}

}  // namespace velkor::agent
