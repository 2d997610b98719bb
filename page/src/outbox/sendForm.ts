// The form a send posts, from its fields and files. Apart from the compose rules so that the outbox,
// which is on the first screen, does not bring the quoting and sanitising code with it.
export function formOf(fields: readonly (readonly [string, string])[], files: readonly File[]): FormData {
  const form = new FormData();
  for (const [name, value] of fields) form.append(name, value);
  for (const file of files) form.append('attachments[]', file);
  return form;
}
