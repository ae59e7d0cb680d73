#include "frmsearch.h"
