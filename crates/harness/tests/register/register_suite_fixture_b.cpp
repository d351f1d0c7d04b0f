// The second file of the suite fixture's executable, which includes the shared suite fixture too.
#include "register_suite_shared.hpp"
