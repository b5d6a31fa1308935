#include "ProgRequest.h"
