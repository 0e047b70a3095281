#include "movie/tag_reader.h"
