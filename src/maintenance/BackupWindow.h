#pragma once

#include "platform/Window.h"

class QPushButton;

namespace tw {

class DriveBox;

// Copies the shop's tables into the backup folder on a place the user chooses.
class BackupWindow : public Window
{
    Q_OBJECT
public:
    explicit BackupWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void backUp();

    DriveBox* m_drives = nullptr;
};

} // namespace tw
