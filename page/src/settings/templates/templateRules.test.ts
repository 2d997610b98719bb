import { describe, expect, it } from 'vitest';
import type { Template } from '../../../../types/dedi';
import { categoryLabel, isTemplateValid, templateForm, usageCount } from './templateRules';

describe('template rules', () => {
  it.each([
    ['name and subject only', { name: 'Intro', subject: 'Hello', body: '' }, true],
    ['name and message only', { name: 'Intro', subject: '', body: 'Thanks for reaching out' }, true],
    ['name, subject and message', { name: 'Intro', subject: 'Hello', body: 'Hi' }, true],
    ['name with only white space around it', { name: '  Intro  ', subject: 'Hello', body: '' }, true],
    ['no name', { name: '', subject: 'Hello', body: 'Hi' }, false],
    ['a blank name', { name: '   ', subject: 'Hello', body: 'Hi' }, false],
    ['a name and only white space', { name: 'Intro', subject: '  ', body: '\n\t ' }, false],
    ['nothing at all', { name: '', subject: '', body: '' }, false],
  ])('%s', (_name, form, valid) => {
    expect(isTemplateValid(form)).toBe(valid);
  });

  it.each([
    ['general', 'General'],
    ['sales', 'Sales'],
    ['support', 'Support'],
    ['follow-up', 'Follow-up'],
    ['legal', 'General'],
    [undefined, 'General'],
    ['', 'General'],
  ])('category %s reads %s', (category, label) => {
    expect(categoryLabel(category)).toBe(label);
  });

  it('editing fills what is missing: empty subject and message, the general category, no uses', () => {
    const partial = { id: 4, name: 'Bare' } as Partial<Template>;
    expect(templateForm(partial)).toEqual({ name: 'Bare', subject: '', body: '', category: 'general' });
    expect(templateForm({ ...partial, category: 'sales', subject: 'S' })).toMatchObject({
      category: 'sales',
      subject: 'S',
    });
    expect(usageCount(partial)).toBe(0);
    expect(usageCount({ usageCount: 7 })).toBe(7);
  });
});
