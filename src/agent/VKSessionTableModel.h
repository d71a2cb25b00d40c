#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

namespace velkor::agent {

class VKVelkorAgentViewController;

// The session table's model: four columns, one row per row of the session window's cached
// columns. It asks the controller for the row count and for each cell and never reads the
// session store. Main thread only.
//
// The view learns of new contents only through reloadData(), so the rows it shows and the
// cached columns change together, on the main thread.
class VKSessionTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Column identifiers, in column order.
    static constexpr char kSessionColumn[] = "Session";
    static constexpr char kStatusColumn[] = "Status";
    static constexpr char kTimeColumn[] = "Time";
    static constexpr char kNumberColumn[] = "Number";

    // dataSource must outlive the model (it is the model's parent in the window).
    explicit VKSessionTableModel(const VKVelkorAgentViewController& dataSource,
                                 QObject* parent = nullptr);

    static const QStringList& columnIdentifiers();
    // The identifier of a column; empty outside the four columns.
    static QString columnIdentifier(int column);

    // Tells the view that every row may have changed (the table's reloadData).
    void reloadData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the cell's text; FontRole: its font. Nothing for rows the controller no
    // longer has.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const VKVelkorAgentViewController& dataSource_;
};

}  // namespace velkor::agent
