// The numbers and keys the help articles state, read from the code that acts on them, so that an
// article cannot promise what the program does not do. The article texts name them as
// placeholders, which every translation table must keep.
import type { PlaceholderValues } from '../core/locale';
import { QUOTA_CRITICAL_PERCENT, QUOTA_WARNING_PERCENT } from '../sidebar/QuotaWarning';
import { SEARCH_MIN_CHARS } from '../list/MessageList';

// The compose pane's silent draft save. Its timer lives in the compose chunk, which the help
// center does not load; helpFacts.test.ts holds the two together.
export const DRAFT_AUTOSAVE_SECONDS = 30;

// The mail view's keys as the articles name them (KeyboardEvent.key values); helpFacts.test.ts
// holds each to the shortcut table the mail view uses.
export const HELP_SHORTCUTS = {
  compose: 'c',
  reply: 'r',
  forward: 'f',
  toggleRead: 'e',
  delete: 'Delete',
  close: 'Escape',
} as const;

// A key as printed on the keyboard: letters in capitals, Escape as Esc.
export function keyCap(key: string): string {
  if (key === 'Escape') return 'Esc';
  return key.length === 1 ? key.toUpperCase() : key;
}

export function helpFacts(): PlaceholderValues {
  return {
    minChars: SEARCH_MIN_CHARS,
    seconds: DRAFT_AUTOSAVE_SECONDS,
    warnPct: QUOTA_WARNING_PERCENT,
    criticalPct: QUOTA_CRITICAL_PERCENT,
    composeKey: keyCap(HELP_SHORTCUTS.compose),
    replyKey: keyCap(HELP_SHORTCUTS.reply),
    forwardKey: keyCap(HELP_SHORTCUTS.forward),
    readKey: keyCap(HELP_SHORTCUTS.toggleRead),
    deleteKey: keyCap(HELP_SHORTCUTS.delete),
    closeKey: keyCap(HELP_SHORTCUTS.close),
  };
}
