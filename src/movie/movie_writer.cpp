#include "movie/movie_writer.h"
