#include "control/settings_files.h"

namespace shelver::control {

// Placeholder until the settings-file loader lands.
Status loadSettingsFiles(const char*) {
    return {};
}

}  // namespace shelver::control
