#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

class QLabel;

namespace Ui {
class DuplicateLoginViewController;
}

namespace velkor::agent {

// The duplicate-login view, opened by the login progress view when the account is logged in on
// another computer: shows that computer's name and addresses, and offers to log in with another
// id ("vk_closeRMSNetwork") or to take the login over ("vk_forceLogin"). Each button closes the
// view before it posts. Main thread only.
class DuplicateLoginViewController : public platform::ViewController {
    Q_OBJECT

public:
    explicit DuplicateLoginViewController(QWidget* parent = nullptr);
    ~DuplicateLoginViewController() override;

    void viewDidLoad() override;
    void loginWithOtherIdButtonClicked();
    void forceLoginButtonClicked();

    QLabel* pcNameTextField() const;
    QLabel* ipTextField() const;

private:
    void closeAndPost(const char* notification);

    std::unique_ptr<Ui::DuplicateLoginViewController> ui;
};

}  // namespace velkor::agent
