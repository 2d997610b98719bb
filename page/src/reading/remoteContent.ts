// Whether mail may load what it names on other servers (remote images, backgrounds). The message
// frame's policy, the print document's policy and the cleaning of quotes all ask here, so one
// switch decides for every place mail is shown. Today remote images load as they always have.
export function remoteContentAllowed(): boolean {
  return true;
}
