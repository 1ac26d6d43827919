// The save button.
#include "app/form1.h"

void TForm1::Button2Click(vcl::TObject*) {}
