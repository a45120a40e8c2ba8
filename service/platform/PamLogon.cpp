// AuthenticateAccount: the password and account check through PAM.
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "service/platform/WindowsLogin.h"

namespace pellorin {

namespace {

constexpr const char* LogonFailureText = "Logon failure: unknown user name or bad password.";

struct TConversationData {
    const std::string* Name;
    const std::string* Password;
};

// Answers the modules' prompts: the password where nothing is echoed, the
// name where something is; messages need no answer.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0) return PAM_CONV_ERR;
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    const auto* conversation = static_cast<const TConversationData*>(data);
    for (int i = 0; i < count; ++i) {
        const std::string* text = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) text = conversation->Password;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) text = conversation->Name;
        if (!text) continue;
        answers[i].resp = strdup(text->c_str());
        if (!answers[i].resp) {
            for (int j = 0; j < i; ++j) std::free(answers[j].resp);
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

std::string AccountErrorText(int result) {
    switch (result) {
        case PAM_ACCT_EXPIRED: return "Logon failure: the user's account has expired.";
        case PAM_NEW_AUTHTOK_REQD: return "Logon failure: the specified account password has expired.";
        case PAM_USER_UNKNOWN: return LogonFailureText;
        default: return "Logon failure: user account restriction.";
    }
}

class TPamHandle {
public:
    TPamHandle(const std::string& service, const std::string& name, TConversationData& data)
        : FConversation{Converse, &data} {
        FResult = pam_start(service.c_str(), name.c_str(), &FConversation, &FHandle);
        if (FResult != PAM_SUCCESS)
            throw EmsLogonError("Logon failure: the logon service \"" + service + "\" cannot be used.");
    }
    ~TPamHandle() { pam_end(FHandle, FResult); }
    TPamHandle(const TPamHandle&) = delete;
    TPamHandle& operator=(const TPamHandle&) = delete;

    int Authenticate() { return FResult = pam_authenticate(FHandle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK); }
    int CheckAccount() { return FResult = pam_acct_mgmt(FHandle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK); }

private:
    pam_conv FConversation;
    pam_handle_t* FHandle = nullptr;
    int FResult = PAM_SUCCESS;
};

std::mutex& LogonLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void AuthenticateAccount(const std::string& name, const std::string& password, const std::string& pamService) {
    if (name.empty()) throw EmsLogonError(LogonFailureText);
    std::lock_guard guard(LogonLock());
    TConversationData data{&name, &password};
    TPamHandle pam(pamService, name, data);
    if (pam.Authenticate() != PAM_SUCCESS) throw EmsLogonError(LogonFailureText);
    int result = pam.CheckAccount();
    if (result != PAM_SUCCESS) throw EmsLogonError(AccountErrorText(result));
}

}  // namespace pellorin
