// The template tab's rules, apart from the screen: categories, validity and the form of a saved
// template.
import type { Template, TemplateCategory } from '../../../../types/dedi';
import { tk } from '../../core/locale';

export const TEMPLATE_CATEGORIES: readonly { value: TemplateCategory; label: string }[] = [
  { value: 'general', label: tk('General') },
  { value: 'sales', label: tk('Sales') },
  { value: 'support', label: tk('Support') },
  { value: 'follow-up', label: tk('Follow-up') },
];

export const TEMPLATE_TEXT_MAX = 255;

export interface TemplateForm {
  name: string;
  subject: string;
  body: string;
  // One of the known categories, or one the service has that this page does not know, kept as
  // the service had it so that editing the template does not change it.
  category: string;
}

export function freshTemplateForm(): TemplateForm {
  return { name: '', subject: '', body: '', category: 'general' };
}

export function knownCategory(value: unknown): TemplateCategory {
  return TEMPLATE_CATEGORIES.some((c) => c.value === value) ? (value as TemplateCategory) : 'general';
}

// The label key of a category; one this page does not know reads as the general one.
export function categoryLabel(value: unknown): string {
  const category = knownCategory(value);
  return TEMPLATE_CATEGORIES.find((c) => c.value === category)!.label;
}

// A name, and something to insert: a subject, a message or both.
export function isTemplateValid(form: Pick<TemplateForm, 'name' | 'subject' | 'body'>): boolean {
  return form.name.trim() !== '' && (form.subject.trim() !== '' || form.body.trim() !== '');
}

export function templateForm(template: Partial<Template>): TemplateForm {
  // The service may send a category this page does not know: it is kept as sent.
  const category: unknown = template.category;
  return {
    name: typeof template.name === 'string' ? template.name : '',
    subject: typeof template.subject === 'string' ? template.subject : '',
    body: typeof template.body === 'string' ? template.body : '',
    category: typeof category === 'string' && category !== '' ? category : 'general',
  };
}

export function isKnownCategory(value: string): value is TemplateCategory {
  return TEMPLATE_CATEGORIES.some((c) => c.value === value);
}

export function usageCount(template: Partial<Template>): number {
  const count = Number(template.usageCount);
  return Number.isFinite(count) && count > 0 ? count : 0;
}
