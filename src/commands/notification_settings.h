// The desktop's own notification settings, opened for the page.
#pragma once

#include <memory>

#include "platform/services.h"
#include "util/result.h"

namespace commands {

// The desktop's way to open them; set once at start-up. Without one, opening them is an error.
void set_notification_settings(std::shared_ptr<platform::NotificationSettings> settings);

// Opens them without waiting; an error the page shows when this desktop offers none.
Status open_notification_settings();

}  // namespace commands
