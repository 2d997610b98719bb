// The rule form's rules: its fresh state, the words a rule is shown with, and how the action's value
// stays a real folder or label while the action, the folders or the labels change.
import type { Folder, Label, Rule, RuleInput } from '../../../../types/dedi';
import { tk, translate } from '../../core/locale';
import { FAVORITES, flattenFolders, folderDisplayName } from '../../core/folders';

export type RuleForm = RuleInput;

export const MATCH_FIELDS = ['from', 'to', 'subject', 'body', 'any'] as const;
export const MATCH_TYPES = ['contains', 'equals', 'starts_with', 'ends_with'] as const;
export const ACTIONS = ['move', 'label', 'mark_read', 'delete', 'star', 'forward'] as const;

const FIELD_LABELS: Readonly<Record<string, string>> = {
  from: tk('From'),
  to: tk('To'),
  subject: tk('Subject'),
  body: tk('Body'),
  any: tk('Any'),
};

const MATCH_TYPE_LABELS: Readonly<Record<string, string>> = {
  contains: tk('Contains'),
  equals: tk('Equals'),
  starts_with: tk('Starts with'),
  ends_with: tk('Ends with'),
};

const ACTION_LABELS: Readonly<Record<string, string>> = {
  move: tk('Move to folder'),
  label: tk('Apply label'),
  mark_read: tk('Mark as read'),
  delete: tk('Delete'),
  star: tk('Star'),
  forward: tk('Forward to'),
};

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

export function fieldLabel(field: string): string {
  const key = own(FIELD_LABELS, field);
  return key ? translate(key) : field;
}

// Values a newer service may add are still readable: "some_type" reads "some type".
export function matchTypeLabel(type: string): string {
  const key = own(MATCH_TYPE_LABELS, type);
  return key ? translate(key) : type.replace('_', ' ');
}

export function actionLabel(action: string): string {
  const key = own(ACTION_LABELS, action);
  return key ? translate(key) : action.replace('_', ' ');
}

export function newRuleForm(): RuleForm {
  return {
    name: '',
    matchField: 'from',
    matchType: 'contains',
    matchValue: '',
    action: 'move',
    actionValue: '',
    enabled: true,
  };
}

// The seven fields of a saved rule, as the form edits them.
export function formOf(rule: Rule): RuleForm {
  return {
    name: rule.name,
    matchField: rule.matchField,
    matchType: rule.matchType,
    matchValue: rule.matchValue,
    action: rule.action,
    actionValue: rule.actionValue,
    enabled: rule.enabled,
  };
}

// Folders a rule can move mail to: the whole tree depth first, without the virtual favourites.
export function ruleFolders(tree: readonly Folder[]): Folder[] {
  return flattenFolders(tree).filter((folder) => folder.name !== FAVORITES && folder.role !== 'favorites');
}

export function labelValue(label: Label): string {
  return `label:${label.id}`;
}

// A label action's value names its label as "label:{id}"; older rules name it by its name.
export function resolveLabel(value: string, labels: readonly Label[]): Label | null {
  const byId = /^label:(.+)$/.exec(value);
  if (byId) {
    const found = labels.find((label) => String(label.id) === byId[1]);
    if (found) return found;
  }
  return labels.find((label) => label.name === value) ?? null;
}

function namesFolder(value: string, folders: readonly Folder[]): boolean {
  return value !== '' && folders.some((folder) => folder.name === value);
}

// The form with its action value made valid for the folders and labels there are.
export function keepActionValid(form: RuleForm, folders: readonly Folder[], labels: readonly Label[]): RuleForm {
  if (form.action === 'move' && folders.length > 0 && !namesFolder(form.actionValue, folders)) {
    return { ...form, actionValue: folders[0]!.name };
  }
  if (form.action === 'label' && labels.length > 0) {
    const label = resolveLabel(form.actionValue, labels) ?? labels[0]!;
    const value = labelValue(label);
    return value === form.actionValue ? form : { ...form, actionValue: value };
  }
  return form;
}

export function withAction(
  form: RuleForm,
  action: string,
  folders: readonly Folder[],
  labels: readonly Label[],
): RuleForm {
  let actionValue = '';
  if (action === 'move') {
    if (namesFolder(form.actionValue, folders)) actionValue = form.actionValue;
    else actionValue = folders[0]?.name ?? '';
  } else if (action === 'label') {
    const label = resolveLabel(form.actionValue, labels) ?? labels[0];
    actionValue = label ? labelValue(label) : '';
  } else if (action === 'forward') {
    actionValue = form.action === 'forward' ? form.actionValue : '';
  }
  return { ...form, action: action as RuleForm['action'], actionValue };
}

// A name is required, and a target for the actions that need one; a forward address and the match
// value may be empty (the service warns about those).
export function canSaveRule(form: RuleForm): boolean {
  if (form.name.trim() === '') return false;
  if ((form.action === 'move' || form.action === 'label') && form.actionValue === '') return false;
  return true;
}

export interface RuleSummary {
  field: string;
  matchType: string;
  value: string;
  action: string;
  target: string;
}

export function ruleSummary(rule: RuleInput, folders: readonly Folder[], labels: readonly Label[]): RuleSummary {
  let target = rule.actionValue;
  if (rule.action === 'move') {
    const folder = flattenFolders(folders).find((f) => f.name === rule.actionValue);
    if (folder) target = folderDisplayName(folder);
  } else if (rule.action === 'label') {
    const label = resolveLabel(rule.actionValue, labels);
    if (label) target = label.name;
  }
  return {
    field: fieldLabel(rule.matchField),
    matchType: matchTypeLabel(rule.matchType),
    value: rule.matchValue,
    action: actionLabel(rule.action),
    target,
  };
}
