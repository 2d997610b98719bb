// Texts the mail service answers these tabs with, warnings and refusals alike. They reach the user
// through translateErrorText, which looks them up whole; marked here so the translation tables
// carry them.
import { tk } from '../../core/locale';

export const SERVICE_TEXTS = [
  tk('This rule has no forwarding address, so it will not forward anything.'),
  tk('This rule has no value to match, so it will never run.'),
  tk('The end date has already passed, so no automatic replies will be sent.'),
  tk('Only contacts get the automatic reply, and you have no contacts yet.'),
  tk('The automatic reply has no message.'),
  tk('The end date is before the start date'),
  tk('That address was not blocked.'),
  tk('That contact already exists.'),
] as const;
