// The Secret Service (libsecret) as the secret store: one item per name in the default collection,
// under one schema of this program whose attribute "name" tells the items apart.
#pragma once

#include <string>

#include "platform/services.h"

namespace platform::gtk {

class DbusSecretService : public SecretService {
 public:
  // `schema_name` names this program's items (its identifier + ".Secret").
  explicit DbusSecretService(std::string schema_name);

  Status open() override;
  Result<std::optional<std::string>> lookup(const std::string& name) override;
  Status store(const std::string& name, const std::string& label, const std::string& value) override;
  Status clear(const std::string& name) override;

 private:
  std::string schema_name_;
};

}  // namespace platform::gtk
