#include "zumbralo/ui/main_page_seams.h"

namespace zumbralo {

void useT3kRedirectResume(QWidget*, ProviderContainer&) {}

}  // namespace zumbralo
