#include "app/app.h"

int main(int argc, char** argv) {
  app::run(argc, argv);
}
