/*
 * Each call looks its value up in the key settings anew, and a missing key gives the fallback
 * written beside it.
 */
#include "Shared/src/client_update/UpdateSettings.h"

#include "core/KeySettings.h"

namespace quorvan::update {

std::string update_base_url() { return CKeySettings::Instance().GetOr("update_base_url", ""); }

std::string manifest_public_key() {
  return CKeySettings::Instance().GetOr("manifest_public_key", kDefaultManifestPublicKey);
}

std::string update_ca_file() { return CKeySettings::Instance().GetOr("update_ca_file", ""); }

}  // namespace quorvan::update
