#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "platform/ui/ViewController.h"

class QLineEdit;
class QTableWidget;

namespace Ui {
class URLSendViewController;
}

namespace velkor::viewer {

// The URL send window: an input line, the saved addresses (kept in the viewer's preferences
// across runs, listed under short names) and the buttons that save, delete and send. Sending
// posts "sendUrl" with the address. Main thread only.
class URLSendViewController : public platform::ViewController {
    Q_OBJECT

public:
    static constexpr int kReturnTextMovement = 16;

    explicit URLSendViewController(QWidget* parent = nullptr);
    ~URLSendViewController() override;

    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

    void saveButtonClicked();
    void deleteButtonClicked();
    void sendButtonClicked();
    void addUrlInfo(const QString& text);
    void saveUrlInformation();
    void loadUrlInformation();
    void controlTextDidEndEditing(int textMovement);
    void controlTextDidChange();
    void doubleClick(int clickedRow);
    void tableViewSelectionDidChange();
    void activate();
    void mainWindowMinimized();

    // The name an address is listed under: without "http://", "https://" and "www.", and only
    // the part before the first "/".
    static QString shortName(const QString& address);

    int numberOfRowsInTableView() const { return nameArray.size(); }
    const QStringList& names() const { return nameArray; }
    const QStringList& urls() const { return urlInfoArray; }
    std::int64_t selectedRow() const { return selectedRow_; }
    QTableWidget* urlTableView() const;
    QLineEdit* urlTextField() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadData();

    QStringList nameArray;
    QStringList urlInfoArray;
    std::int64_t selectedRow_ = -1;
    QString url;
    std::unique_ptr<Ui::URLSendViewController> ui;
};

}  // namespace velkor::viewer
