// The end-to-end job support lives with the other shared fixtures.
#pragma once

#include "common/e2e_support.h"
