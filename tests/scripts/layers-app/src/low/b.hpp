#pragma once
#include "app/a.hpp"
