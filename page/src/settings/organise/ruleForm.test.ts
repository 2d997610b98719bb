import { describe, expect, it } from 'vitest';
import type { Folder, Label } from '../../../../types/dedi';
import { mergeStandardFolders } from '../../core/folders';
import {
  canSaveRule,
  keepActionValid,
  newRuleForm,
  ruleFolders,
  ruleSummary,
  withAction,
  type RuleForm,
} from './ruleForm';

function folder(name: string, displayName = name, children: Folder[] = [], role?: Folder['role']): Folder {
  return { name, displayName, messageCount: 0, unreadCount: 0, children, ...(role ? { role } : {}) };
}

const tree = mergeStandardFolders([
  folder('INBOX', 'Inbox', [], 'inbox'),
  folder('Sent', 'Sent', [], 'sent'),
  folder('Projects', 'Projects', [folder('Projects/Launch', 'Launch')]),
  folder('Receipts'),
]);
const folders = ruleFolders(tree);
const labels: Label[] = [
  { id: 4, name: 'Work', color: '#3B82F6' },
  { id: 9, name: 'Family', color: '#EF4444' },
];

const form = (patch: Partial<RuleForm>): RuleForm => ({ ...newRuleForm(), ...patch });

describe('rule folders', () => {
  it('lists the tree depth first without the favourites', () => {
    const names = folders.map((f) => f.name);
    expect(names).not.toContain('__favorites');
    expect(names.indexOf('Projects/Launch')).toBe(names.indexOf('Projects') + 1);
    expect(names[0]).toBe('INBOX');
  });
});

describe('keeping the action value valid', () => {
  it.each([
    ['a move to a folder that does not exist takes the first folder', form({ actionValue: 'Gone' }), 'INBOX'],
    ['a move to a listed folder keeps it', form({ actionValue: 'Projects/Launch' }), 'Projects/Launch'],
    ['a move with no value takes the first folder', form({}), 'INBOX'],
    ['a label by id keeps it', form({ action: 'label', actionValue: 'label:9' }), 'label:9'],
    ['a label named by its name becomes its id', form({ action: 'label', actionValue: 'Family' }), 'label:9'],
    ['an unknown label takes the first label', form({ action: 'label', actionValue: 'label:77' }), 'label:4'],
    ['a forward address stays as typed', form({ action: 'forward', actionValue: 'x@y.test' }), 'x@y.test'],
  ])('%s', (_name, given, expected) => {
    expect(keepActionValid(given, folders, labels).actionValue).toBe(expected);
  });

  it('leaves the value alone while there is nothing to choose from', () => {
    expect(keepActionValid(form({ actionValue: 'Gone' }), [], labels).actionValue).toBe('Gone');
    expect(keepActionValid(form({ action: 'label', actionValue: 'Work' }), folders, []).actionValue).toBe('Work');
  });
});

describe('changing the action', () => {
  it.each([
    ['move keeps a folder it names', form({ action: 'move', actionValue: 'Receipts' }), 'move', 'Receipts'],
    ['move from a label takes the first folder', form({ action: 'label', actionValue: 'label:9' }), 'move', 'INBOX'],
    ['label resolves a value naming a label', form({ action: 'move', actionValue: 'Family' }), 'label', 'label:9'],
    ['label otherwise takes the first label', form({ action: 'move', actionValue: 'INBOX' }), 'label', 'label:4'],
    [
      'forward after forward keeps the address',
      form({ action: 'forward', actionValue: 'a@b.test' }),
      'forward',
      'a@b.test',
    ],
    ['forward after a move starts empty', form({ action: 'move', actionValue: 'INBOX' }), 'forward', ''],
    ['mark as read has no value', form({ action: 'move', actionValue: 'INBOX' }), 'mark_read', ''],
    ['star has no value', form({ action: 'forward', actionValue: 'a@b.test' }), 'star', ''],
  ])('%s', (_name, given, action, expected) => {
    const changed = withAction(given, action, folders, labels);
    expect(changed.action).toBe(action);
    expect(changed.actionValue).toBe(expected);
  });

  it('a move switched to mark as read and back gets the first folder again', () => {
    const start = form({ action: 'move', actionValue: 'Receipts' });
    const back = withAction(withAction(start, 'mark_read', folders, labels), 'move', folders, labels);
    expect(back.actionValue).toBe('INBOX');
  });

  it('with no folders or labels the value is empty', () => {
    expect(withAction(form({ action: 'star' }), 'move', [], []).actionValue).toBe('');
    expect(withAction(form({ action: 'star' }), 'label', [], []).actionValue).toBe('');
  });
});

describe('whether a rule can be saved', () => {
  it.each([
    ['a blank name', form({ name: '  ', actionValue: 'INBOX' }), false],
    ['a move without a folder', form({ name: 'R', action: 'move', actionValue: '' }), false],
    ['a label without a label', form({ name: 'R', action: 'label', actionValue: '' }), false],
    ['a move with a folder', form({ name: 'R', action: 'move', actionValue: 'INBOX' }), true],
    ['a forward without an address', form({ name: 'R', action: 'forward', actionValue: '' }), true],
    ['an empty match value', form({ name: 'R', action: 'delete', matchValue: '' }), true],
  ])('%s: %s', (_name, given, expected) => {
    expect(canSaveRule(given)).toBe(expected);
  });
});

describe('rule summary', () => {
  it.each([
    ['a move names the folder as users read it', form({ action: 'move', actionValue: 'INBOX' }), 'Inbox'],
    ['a move to a folder no longer there shows the value', form({ action: 'move', actionValue: 'Old' }), 'Old'],
    ['a label by id shows its name', form({ action: 'label', actionValue: 'label:4' }), 'Work'],
    ['an unknown label shows the value', form({ action: 'label', actionValue: 'label:77' }), 'label:77'],
    ['a forward shows the address', form({ action: 'forward', actionValue: 'a@b.test' }), 'a@b.test'],
  ])('%s', (_name, rule, target) => {
    expect(ruleSummary(rule, tree, labels).target).toBe(target);
  });

  it('shows labels for known values, raw fields and spaced unknown types and actions', () => {
    const known = ruleSummary(
      form({ matchField: 'subject', matchType: 'starts_with', action: 'mark_read' }),
      tree,
      labels,
    );
    expect(known).toMatchObject({ field: 'Subject', matchType: 'Starts with', action: 'Mark as read' });
    const unknown = ruleSummary(
      form({
        matchField: 'reply_to' as RuleForm['matchField'],
        matchType: 'matches_regex_now' as RuleForm['matchType'],
        action: 'mark_spam_now' as RuleForm['action'],
      }),
      tree,
      labels,
    );
    expect(unknown).toMatchObject({ field: 'reply_to', matchType: 'matches regex_now', action: 'mark spam_now' });
  });
});
