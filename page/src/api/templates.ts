// Template calls: reusable message texts.
import { array } from 'valibot';
import type { Template } from '../../../types/dedi';
import * as S from '../../../types/schemas';
import { get, pick, send } from './calls';

const Templates = array(S.Template);
const FIELDS = ['name', 'subject', 'body', 'category'] as const;

export const templatesApi = {
  getTemplates(): Promise<Template[] | null> {
    return get('/templates', Templates);
  },
  createTemplate(template: Omit<Template, 'id' | 'usageCount'>): Promise<Template | null> {
    return send('POST', '/templates', pick(template, FIELDS), S.Template);
  },
  updateTemplate(id: number, template: Omit<Template, 'id' | 'usageCount'>): Promise<Template | null> {
    return send('PUT', `/templates/${id}`, pick(template, FIELDS), S.Template);
  },
  deleteTemplate(id: number): Promise<unknown> {
    return send('DELETE', `/templates/${id}`);
  },
  useTemplate(id: number): Promise<unknown> {
    return send('POST', `/templates/${id}/use`);
  },
};
