#include "app/tracewiseApp.h"

wxIMPLEMENT_APP(tracewiseApp);
