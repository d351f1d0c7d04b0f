#pragma once

/// The dashboard's app layer: its state, the recipients' edits, and the commands sent to the backend.

#include "app/backend.hpp"
#include "app/command.hpp"
#include "app/dashboard.hpp"
