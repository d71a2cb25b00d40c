#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

class QCheckBox;
class QPushButton;

namespace Ui {
class VKConfigurationViewController;
}

namespace velkor::agent {

// The settings sheet, opened by the segue "ConfigurationViewSegue" from the login and the
// session window: server port 443 or 80, keep the id, keep the password, automatic login and
// automatic replacement of expired sessions, read from and written to the persistent
// preferences. Apply writes and closes; Cancel closes and writes nothing. Closing it is handled
// by the opener's close observer (vk_configurationMenu). It also opens the older settings view
// (ConfigurationManagerViewController) as a modal window. Main thread only.
class VKConfigurationViewController : public platform::ViewController {
    Q_OBJECT

public:
    explicit VKConfigurationViewController(QWidget* parent = nullptr);
    ~VKConfigurationViewController() override;

    void viewDidLoad() override;

    // Check boxes from the preferences: absent keys show port 443 and keep id on, the rest off.
    void loadConfiguration();
    // The two port check boxes exclude each other.
    void port443ButtonClicked();
    void port80ButtonClicked();
    void applyButtonClicked();
    void cancelButtonClicked();
    // Preferences from the check boxes, then synchronized; turning a keep flag off empties the
    // kept id or password.
    void applyConfiguration();
    // Runs the older settings view until it closes; this sheet stays open meanwhile.
    void configurationManagerButtonClicked();

    QCheckBox* port443Button() const;
    QCheckBox* port80Button() const;
    QCheckBox* saveIdButton() const;
    QCheckBox* savePasswordButton() const;
    QCheckBox* autoLoginButton() const;
    QCheckBox* autoSessionCreateButton() const;
    QPushButton* applyButton() const;
    QPushButton* cancelButton() const;
    QPushButton* configurationManagerButton() const;

private:
    void closeWindow();

    std::unique_ptr<Ui::VKConfigurationViewController> ui;
};

}  // namespace velkor::agent
